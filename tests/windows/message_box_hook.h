#pragma once
// Answers and records the message boxes of the calling thread while it lives, through a
// WH_CBT hook: the real MessageBoxA path, with nobody at the screen.
#include <windows.h>

#include <string>
#include <vector>

struct ShownBox {
  std::string text;
  std::string caption;
  std::string icon;          // "exclamation", "question", "hand", "asterisk", or empty
  std::vector<int> buttons;  // the shown ones, IDOK to IDNO in that order
};

class CMessageBoxHook {
 public:
  // Each box is answered with answer (IDOK, IDYES, IDNO, ...).
  explicit CMessageBoxHook(int answer);
  ~CMessageBoxHook();
  CMessageBoxHook(const CMessageBoxHook&) = delete;
  CMessageBoxHook& operator=(const CMessageBoxHook&) = delete;

  const std::vector<ShownBox>& Shown() const { return m_shown; }

 private:
  static LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam);

  int m_answer;
  HHOOK m_hook;
  std::vector<ShownBox> m_shown;
};
