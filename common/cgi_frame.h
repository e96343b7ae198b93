// The common floor of both programs, gathered for callers: the response
// (document state, writing, message table, exit routine), the line reader,
// the request words and the URL decoder, escaping where text meets a page,
// small text helpers, and the installation lookup and configuration.
#ifndef KORVADEX_COMMON_CGI_FRAME_H_
#define KORVADEX_COMMON_CGI_FRAME_H_

#include "common/config.h"
#include "common/cross_origin.h"
#include "common/html.h"
#include "common/lines.h"
#include "common/words.h"
#include "common/frame.h"
#include "common/str.h"

#endif  // KORVADEX_COMMON_CGI_FRAME_H_
