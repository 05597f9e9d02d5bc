// Report.cpp -- the message reporter.
#include "core/Report.h"
#include "core/Report_state.h"

#include <utility>

static ReportSink sReportSink;  // empty: reports are discarded

static uint64_t sReportCount = 0;

void ReportScriptMessage(int kind, std::string_view text) {
  ++sReportCount;
  if (sReportSink) sReportSink(kind, text);
}

uint64_t ReportCount() { return sReportCount; }

void SetReportSink(ReportSink sink) { sReportSink = std::move(sink); }

// [SECTION] Reset for the tests

void ResetReportState() {
  sReportSink = nullptr;
  sReportCount = 0;
}
