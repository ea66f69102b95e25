// The basics every other folder stands on; this folder includes no other.
//
//   result.hpp               Result<T, E>, Failure
//   app_error.hpp            AppError, AppResult
//   runtime.hpp              Task, spawn, run_on, run_blocking, the worker and blocking pools
//   async_mutex.hpp          AsyncMutex (first come, first served)
//   oneshot.hpp              OneShot<T>, with a deadline on the receiving end
//   run_all.hpp              run_all: tasks run at once, results in their order
//   continuing_executor.hpp  ContinuingExecutor, ContinuingStrand: one stream's strand
//   waiter.hpp               the type-erased waiter the primitives queue
//   json_reader.hpp          the JSON reader: Value with positions, JsonError, parse
//   json_decode.hpp          decoders of read values into records, with the program's messages
//   json_text.hpp            compact_json, json_quoted: the one JSON writer
//   json_limits.hpp          JsonLimits: the nesting limit of every JSON text read
//   json_received.hpp        parse_received_json: JSON from outside, depth checked first
//   url.hpp                  ParsedUrl, parse_url
//   text.hpp                 UTF-8, Unicode trimming, hex digits, percent decoding and encoding
//   panic.hpp                panic, PanicInfo, the reporter the application installs
#pragma once

#include "core/app_error.hpp"
#include "core/async_mutex.hpp"
#include "core/continuing_executor.hpp"
#include "core/json_decode.hpp"
#include "core/json_limits.hpp"
#include "core/json_reader.hpp"
#include "core/json_received.hpp"
#include "core/json_text.hpp"
#include "core/oneshot.hpp"
#include "core/panic.hpp"
#include "core/result.hpp"
#include "core/run_all.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
