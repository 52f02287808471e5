// The judgement as one self-contained page (judge --html FILE): no script,
// no link, no font or picture from elsewhere, so that it reads the same
// offline, mailed, or years later. From the same data as the terminal
// report (judge/judgement.h): the limits; the matrix, each cell coloured by
// its verdict, with its CPU time as a bar against the time limit and the
// safety margin; each solution's verdict against its folder's; the time
// limit found and proposed; the warnings; the notes.
#ifndef JUDGE_REPORT_HTML_H
#define JUDGE_REPORT_HTML_H

#include <string>

#include "judge/judgement.h"

namespace judge {

std::string html_report(const Judgement& j);

}  // namespace judge

#endif
