#pragma once

#include "engine/number.h"
#include "platform/system_load.h"

#include <string>
#include <string_view>

namespace qendral {

// One upload's figures, as the score body carries them.
struct ScoreRecord {
    std::string username; // UTF-8
    Number wpm;
    Number accuracy;
    LoadSample load;
    std::string start_time; // local timestamps
    std::string end_time;
};

// A JSON string literal for UTF-8 text, quotes included. Pure ASCII: \" \\ \b \f \n \r \t,
// every other character outside U+0020..U+007E as \u with four lower-case hex digits (a
// surrogate pair above U+FFFF); "/" is left as it is. A byte that is not valid UTF-8 stands
// for U+FFFD.
std::string json_string(std::string_view utf8);

// {"username": ..., "wpm": ..., "accuracy": ..., "source": "desktop", "cpu_load": ...,
//  "ram_load": ..., "start_time": ..., "end_time": ...} on one line, the four numbers written
// as doubles (wpm and accuracy rounded to two decimals, the loads to one).
std::string score_body(const ScoreRecord& record);

// Whether the score server refuses an operative id that holds the character `c`: a control
// character, or a bidirectional embedding, override or isolate.
bool is_refused_in_operative_id(char32_t c);

} // namespace qendral
