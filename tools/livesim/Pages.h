#pragma once

#include "World.h"

#include <string>

// The HTML pages of the stand-in. Texts from the scenario are escaped.
namespace livesim {

// A page with a heading and a line of text: the home page, room and user pages, 404s.
std::string simplePage(const std::string &title, const std::string &text);

// The virtual-streamer list file as its web page shows it: every table cell on a line of its
// own, each row led by its line-number cell. rows: [[name, room, affiliation], ...]
std::string vtbPage(const json &rows);

// The supporter page: the name cell on one line, the amount cell ("30 RMB") on the next.
// rows: [[name, amount], ...]
std::string supporterPage(const json &rows);

// A live page of the live site with its render data, which carries the access_id, as
// `window._render_data_ = {...}` or, encoded, as the percent-encoded JSON of a
// `__RENDER_DATA__` script.
std::string livePage(const std::string &accessId, bool encoded);

// What a busy front server answers in place of an operation's JSON.
extern const char *const busyPage;

} // namespace livesim
