#pragma once

#include <string_view>

// What the choice of a list's format needs of the EDL reader (parseEdl, in cliplists.h).
namespace qm::edl {

// A CMX 3600 event line: number, reel, track, a transition of one to three fields ("C",
// "D 030", "W001 030", "K B 030"), then four timecodes. Only the number and the reel are kept.
struct EventLine {
    std::string_view number;
    std::string_view reel;
};

// Whether the line, without its line end, is an event line; if so, `e` holds its fields.
bool isEventLine(std::string_view line, EventLine& e);

} // namespace qm::edl
