// Texts from files and drivers as a console or a report shows them: a
// recording or a driver may hold anything, and a control character written
// to a terminal is a command to it (ESC starts a sequence that can recolour,
// retitle or rewrite the screen). Plain C++: no Windows header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace recording {

// The bytes of the well-formed UTF-8 character that T starts with; 0 for a
// stray continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a character cut short. T must not be empty.
std::size_t Utf8Length(std::string_view T);

// UTF-8 text with every C0 control, DEL and C1 control (U+0080 to U+009F)
// as \xNN of its code point, and every byte that is not UTF-8 as \xNN of the
// byte; all else as it is.
std::string ShownText(std::string_view Utf8);

}  // namespace recording
