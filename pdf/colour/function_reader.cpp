/*
 * Walks a PDF function tree recursively and copies its dictionary entries and stream bytes into
 * FnDesc nodes. read_function clears the result and starts at depth 0, read_function_depth gives
 * the walk a fresh ReadBudget, and read_at fills one node and calls itself for stitched
 * subfunctions. The first refusal ends the walk, and its message passes unchanged through the
 * levels above.
 */
#include "pdf/colour/function_reader.h"

#include <cmath>
#include <exception>

#include "pdf/colour/limits.h"
#include "pdf/colour/stream_data.h"

namespace colr {
namespace {

// Shared by the whole read of one function tree: subfunction objects may be referenced many
// times, and each reference is read as a copy.
struct ReadBudget {
  std::size_t nodes = 0;
  std::size_t payload = 0;
};

// A missing key or a value that is not an array gives an empty list. Entries that are not numbers
// are dropped and later ones move up, so [0 /X 1] becomes {0, 1}.
std::vector<double> number_array(QPDFObjectHandle dict, const char* key) {
  std::vector<double> out;
  QPDFObjectHandle a = dict.getKey(key);
  if (!a.isArray()) return out;
  const int count = a.getArrayNItems();
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    QPDFObjectHandle e = a.getArrayItem(i);
    if (e.isNumber()) out.push_back(e.getNumericValue());
  }
  return out;
}

// Truncates toward zero and pins the result, because casting an out-of-range double to an integer
// is undefined: 3.9 gives 3, 1e12 gives INT32_MAX and NaN gives 0.
std::int32_t saturate_int32(double v) {
  const double t = std::trunc(v);
  if (!(t == t)) return 0;
  if (t <= -2147483648.0) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(t);
}

std::int32_t saturate_int32(long long v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(v);
}

std::string stream_payload(QPDFObjectHandle stream, ReadBudget& budget) {
  std::string data;
  // The limit passed is what earlier streams of the tree have left, so the payload allowance
  // covers the tree as a whole and not a single stream.
  read_stream_data(stream, limits::kFnMaxPayloadBytes - budget.payload, &data);
  budget.payload += data.size();
  return data;
}

bool read_at(QPDFObjectHandle f, FnDesc& r, std::string& msg, std::int32_t depth, ReadBudget& budget) {
  if (depth > limits::kFnReadDepth) {
    msg = "function nesting too deep";
    return false;
  }
  try {
    // Counted before the object is looked at, so a subfunction referenced twice costs two nodes.
    if (++budget.nodes > limits::kFnMaxNodes) {
      msg = "function too large: more than " + std::to_string(limits::kFnMaxNodes) + " function nodes";
      return false;
    }
    const bool is_stream = f.isStream();
    QPDFObjectHandle dict = is_stream ? f.getDict() : f;
    if (!dict.isDictionary()) {
      msg = "function object is not a dictionary or stream";
      return false;
    }
    QPDFObjectHandle ft = dict.getKey("/FunctionType");
    if (!ft.isInteger()) {
      msg = "missing /FunctionType";
      return false;
    }
    r.type = saturate_int32(ft.getIntValue());
    r.domain = number_array(dict, "/Domain");
    r.range = number_array(dict, "/Range");
    switch (r.type) {
      case 0: {
        if (!is_stream) {
          msg = "type 0 function is not a stream";
          return false;
        }
        for (double v : number_array(dict, "/Size")) r.size.push_back(saturate_int32(v));
        QPDFObjectHandle bps = dict.getKey("/BitsPerSample");
        r.bits_per_sample = bps.isInteger() ? saturate_int32(bps.getIntValue()) : 0;
        r.encode = number_array(dict, "/Encode");
        r.decode = number_array(dict, "/Decode");
        const std::string data = stream_payload(f, budget);
        r.samples.assign(data.begin(), data.end());
        return true;
      }
      case 2: {
        r.c0 = number_array(dict, "/C0");
        r.c1 = number_array(dict, "/C1");
        QPDFObjectHandle n = dict.getKey("/N");
        r.exponent = n.isNumber() ? n.getNumericValue() : 1.0;
        return true;
      }
      case 3: {
        QPDFObjectHandle fns = dict.getKey("/Functions");
        if (!fns.isArray()) {
          msg = "type 3 without /Functions";
          return false;
        }
        const int count = fns.getArrayNItems();
        for (int i = 0; i < count; ++i) {
          // Starts empty for every child, since the read appends to size and functions. A refused
          // child is discarded, while siblings already read stay in r.
          FnDesc sub;
          if (!read_at(fns.getArrayItem(i), sub, msg, depth + 1, budget)) return false;
          r.functions.push_back(std::move(sub));
        }
        r.bounds = number_array(dict, "/Bounds");
        r.encode = number_array(dict, "/Encode");
        return true;
      }
      case 4: {
        if (!is_stream) {
          msg = "type 4 function is not a stream";
          return false;
        }
        r.program = stream_payload(f, budget);
        return true;
      }
      default:
        msg = "unsupported /FunctionType " + std::to_string(r.type);
        return false;
    }
  } catch (const std::exception& e) {
    msg = std::string("function read failed: ") + e.what();
    return false;
  }
}

}  // namespace

// Does not reset out, so the caller passes an empty FnDesc. error is written only on failure.
bool read_function_depth(void* /*context*/, QPDFObjectHandle fn, FnDesc& out, std::string* error, std::int32_t depth) {
  std::string msg;
  ReadBudget budget;
  const bool ok = read_at(fn, out, msg, depth, budget);
  if (!ok && error) *error = msg;
  return ok;
}

bool read_function(void* context, QPDFObjectHandle fn, FnDesc& out, std::string* error) {
  out = FnDesc();
  return read_function_depth(context, fn, out, error, 0);
}

}  // namespace colr
