#pragma once
// UTF-8 and the UTF-16 of the Windows wide calls, each into the other. Text that is not
// valid in its encoding is converted with U+FFFD in place of what cannot be, never refused.
#include <string>

namespace os {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, size_t length);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace os
