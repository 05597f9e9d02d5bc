#include "script/Script.h"

#include <utility>

// [SECTION] Message reporter

static ReportSink gReportSink;  // empty: reports are discarded

void ReportScriptMessage(int kind, std::string_view text) {
  if (gReportSink) gReportSink(kind, text);
}

void SetReportSink(ReportSink sink) { gReportSink = std::move(sink); }

// [SECTION] Interpreter (placeholder)

// No interpreter yet: every step yields the frame.
int StepScript(int) { return 1; }
