#pragma once
// The program's commands. Each adds its subcommand with its options, help and examples; the
// one on the command line sets run to its body, which main runs once parsing is done.
#include <CLI/App.hpp>
#include <functional>

using CommandRun = std::function<int()>;

void AddWriteCommand(CLI::App& app, CommandRun& run);
void AddReadCommand(CLI::App& app, CommandRun& run);
void AddInfoCommand(CLI::App& app, CommandRun& run);
void AddEditCommand(CLI::App& app, CommandRun& run);
void AddVerifyCommand(CLI::App& app, CommandRun& run);
void AddStatusCommand(CLI::App& app, CommandRun& run);
void AddPortsCommand(CLI::App& app, CommandRun& run);
void AddDiffCommand(CLI::App& app, CommandRun& run);
void AddMapCommand(CLI::App& app, CommandRun& run);
// Built where yaml-cpp is (not in the Windows cross build).
void AddExportCommand(CLI::App& app, CommandRun& run);
void AddImportCommand(CLI::App& app, CommandRun& run);

// Makes body the command to run when command is the one given.
void RunWhenChosen(CLI::App& command, CommandRun& run, CommandRun body);
