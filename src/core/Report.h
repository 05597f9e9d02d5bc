// Report.h -- the message reporter: where every unit sends the problems it notices.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

// Report kinds: 1 run time (interpreter, variables, pictures, sound...), 2 compiler, 3 compiler
// warning (the line builds and plays as written, but likely not as meant).
enum { kReportRuntime = 1, kReportCompiler = 2, kReportCompilerWarning = 3 };
// Every problem the script engine, the picture and sound layers and the compiler notice arrives
// here. The engine discards reports; tests and tools install a sink to see them.
void ReportScriptMessage(int kind, std::string_view text);
// Reports made since the start, heard or discarded.
uint64_t ReportCount();
using ReportSink = std::function<void(int kind, std::string_view text)>;
void SetReportSink(ReportSink sink);  // an empty sink restores discarding
