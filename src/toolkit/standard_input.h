#pragma once
// Standard input as a file of bytes: read as it comes, with no line endings translated.

void TakeStandardInputAsBytes();
