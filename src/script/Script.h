// Script.h -- the script interpreter and the message reporter.
#pragma once
#include <functional>
#include <string>
#include <string_view>

// Report kinds: 1 run time (interpreter, variables, pictures, sound...), 2 compiler.
enum { kReportRuntime = 1, kReportCompiler = 2 };
// Every problem the script engine, the picture and sound layers and the compiler notice arrives
// here. The engine discards reports; tests and tools install a sink to see them.
void ReportScriptMessage(int kind, std::string_view text);
using ReportSink = std::function<void(int kind, std::string_view text)>;
void SetReportSink(ReportSink sink);  // an empty sink restores discarding

// [SECTION] Interpreter (placeholder)
// Executes one record of script slot `slot`: 0 continue with the next record in the same frame,
// 1 yield the frame.
int StepScript(int slot);
