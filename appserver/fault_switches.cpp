/*
 * Turns fault switch texts into records and hands them to the connection threads that should act
 * on them. ParseFault splits and checks one text, Add arms the result under the lock, and Claim
 * gives a request the faults meant for it, binding each to one connection.
 */
#include "appserver/fault_switches.h"

#include "platform/number_format.h"

namespace {

int Number(const std::string& sw, const std::string& text, int min) {
  int v = 0;
  if (!TryReadDecimal(text, v) || v < min)
    throw EConvertError("Invalid fault switch \"" + sw + "\"");
  return v;
}

}  // namespace

// Splits at each colon, then picks the form by kind and number of parts: "damage:3:2:0" gives
// Request 3, Count 2, At 0, while "resend:2" keeps the default Count of 1.
TFault ParseFault(const std::string& sw) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = sw.find(':', start);
    parts.push_back(sw.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  TFault f;
  const std::string& kind = parts[0];
  if (kind == "drop" && parts.size() == 2) {
    f.Kind = TFaultKind::Drop;
  } else if ((kind == "damage" && parts.size() >= 2 && parts.size() <= 4) ||
             (kind == "resend" && (parts.size() == 2 || parts.size() == 3))) {
    f.Kind = kind == "damage" ? TFaultKind::Damage : TFaultKind::Resend;
    if (parts.size() >= 3) f.Count = Number(sw, parts[2], 1);
    if (parts.size() == 4) f.At = Number(sw, parts[3], 0);
  } else if (kind == "delay" && parts.size() == 3) {
    f.Kind = TFaultKind::Delay;
    f.DelayMs = Number(sw, parts[2], 0);
  } else {
    throw EConvertError("Invalid fault switch \"" + sw + "\"");
  }
  f.Request = Number(sw, parts[1], 1);
  return f;
}

void TFaultSwitches::Add(const TFault& fault) {
  std::lock_guard<std::mutex> guard(FLock);
  FFaults.push_back({fault, 0});
  FAnyAdded.store(true, std::memory_order_release);
}

std::vector<TFault> TFaultSwitches::Claim(long long connection, int request) {
  if (!FAnyAdded.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> guard(FLock);
  std::vector<TFault> out;
  for (Armed& a : FFaults) {
    if (a.Fault.Request != request) continue;
    // Owner 0 means unclaimed, so connection numbers must not be 0. The entry stays in the list
    // after the claim, and other connections then pass it over.
    if (a.Owner == 0) a.Owner = connection;
    if (a.Owner == connection) out.push_back(a.Fault);
  }
  return out;
}
