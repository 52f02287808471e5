// The judgement as JSON (judge --report FILE), for tools: everything the
// terminal report says and more, from the same data (judge/judgement.h).
// Its keys are listed in judge(1); every text is as the terminal shows it
// (printable ASCII, other bytes as \xHH).
#ifndef JUDGE_REPORT_JSON_H
#define JUDGE_REPORT_JSON_H

#include <string>

#include "judge/judgement.h"

namespace judge {

std::string json_report(const Judgement& j);

}  // namespace judge

#endif
