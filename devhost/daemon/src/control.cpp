/*
 * Carries out the daemon's control commands, each given as a list of words. RunControl picks the
 * helper by the first word; the helpers check words and options, look the scanner up by serial,
 * and then act on the scanner list, the host, the scanner's firmware and sensor, or settings that
 * sim keeps under the serial. Options pass through parseOptions as text and are converted where
 * they are used. An error comes back as text in the ControlResult, and stopping the daemon is a
 * flag left to the caller.
 */
#include "devhost_daemon/control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "devhost_daemon/seed_file.h"
#include "sim/exposure_knobs.h"
#include "sim/flash_seed.h"
#include "sim/models.h"
#include "sim/scenes.h"
#include "sim/update_faults.h"

namespace devhost_daemon {

namespace {

using Words = std::vector<std::string>;

ControlResult failure(const std::string& text) {
  ControlResult r;
  r.ok = false;
  r.text = text;
  return r;
}

ControlResult fromStatus(devhost::NtStatus status, const char* what) {
  if (devhost::NtSuccess(status)) return ControlResult{};
  char text[96];
  std::snprintf(text, sizeof(text), "%s failed: 0x%08X", what, static_cast<unsigned>(status));
  return failure(text);
}

// Options after the positional words: "--name value" or a bare "--flag".
bool parseOptions(const Words& w, size_t from, const std::map<std::string, bool>& known,
                  std::map<std::string, std::string>* out, std::string* error) {
  // The map's bool says whether an option takes a value. With --skip set to true there, "--skip 3"
  // stores "3" under --skip, while a bare flag stores "1". A value is taken whatever it looks
  // like, so "--skip --count" stores "--count" as the skip, which later fails as a number. A
  // repeated option keeps its last value.
  for (size_t i = from; i < w.size(); ++i) {
    auto it = known.find(w[i]);
    if (it == known.end()) {
      *error = "unknown option " + w[i];
      return false;
    }
    if (it->second) {
      if (i + 1 >= w.size()) {
        *error = w[i] + " needs a value";
        return false;
      }
      const std::string& name = w[i];
      (*out)[name] = w[i + 1];
      ++i;
    } else {
      (*out)[w[i]] = "1";
    }
  }
  return true;
}

// The returned pointer shares ownership, so the entry stays alive through the command even if
// another thread unplugs the scanner meanwhile. On nullptr, *error holds the refusal to return.
std::shared_ptr<PluggedScanner> scannerOr(Scanners& scanners, const std::string& serial,
                                          ControlResult* error) {
  auto s = scanners.Find(serial);
  if (!s) *error = failure("no scanner with serial " + serial);
  return s;
}

// Checks the words before the bus is touched. IEEE 1394 has a branch of its own that returns by
// itself, since its models come from a separate list. Without --bus the scanner goes on USB.
ControlResult plug(const Words& w, Scanners& scanners) {
  if (w.size() < 3) return failure("plug MODEL SERIAL [--product 0xNNNN] [--remote-wakeup] [--bus usb|1394]");
  std::map<std::string, std::string> opt;
  std::string error;
  if (!parseOptions(w, 3, {{"--product", true}, {"--remote-wakeup", false}, {"--bus", true}}, &opt, &error))
    return failure(error);
  if (opt.count("--bus") && opt["--bus"] != "usb" && opt["--bus"] != "1394")
    return failure("bad bus " + opt["--bus"] + " (usb or 1394)");
  if (opt.count("--bus") && opt["--bus"] == "1394") {
    if (opt.count("--product") || opt.count("--remote-wakeup"))
      return failure("--product and --remote-wakeup are for USB scanners");
    sim::ScannerConfig config;
    config.model = sim::FindIeee1394Model(w[1]);
    if (!config.model) return failure("unknown IEEE 1394 model " + w[1] + " (models lists them)");
    config.serial = w[2];
    std::string why;
    if (!sim::ValidUsbSerial(config.serial, &why)) return failure(why);
    std::string result = scanners.PlugIeee1394(config);
    return result.empty() ? ControlResult{} : failure(result);
  }
  const sim::Model* model = sim::FindModel(w[1]);
  if (!model) return failure("unknown model " + w[1] + " (models lists them)");
  sim::ScannerConfig config;
  config.model = model;
  config.serial = w[2];
  config.remoteWakeup = opt.count("--remote-wakeup") != 0;
  if (opt.count("--product")) {
    // Product 0 is refused, and the limit 0xFFFF makes the narrowing cast below lossless. Without
    // the option, productId keeps the default of ScannerConfig.
    uint64_t pid;
    if (!ParseNumber(opt["--product"], 0xFFFF, &pid) || pid == 0) return failure("bad product id");
    config.productId = static_cast<uint16_t>(pid);
  }
  std::string why;
  if (!sim::ValidUsbSerial(config.serial, &why)) return failure(why);
  std::string result = scanners.Plug(config);
  if (!result.empty()) return failure(result);
  return ControlResult{};
}

// Skip and count of a fault, as the options give them.
bool skipAndCount(std::map<std::string, std::string>& opt, uint32_t* skip, uint32_t* count,
                  ControlResult* error) {
  // An option that is absent leaves its target alone, so the caller has to set the defaults first.
  // Skip may be 0, count may not. The comma in the returns stores the refusal in *error and then
  // yields false.
  uint64_t v;
  if (opt.count("--skip")) {
    if (!ParseNumber(opt["--skip"], UINT32_MAX, &v)) return *error = failure("bad skip count"), false;
    *skip = static_cast<uint32_t>(v);
  }
  if (opt.count("--count")) {
    if (!ParseNumber(opt["--count"], UINT32_MAX, &v) || v == 0) return *error = failure("bad count"), false;
    *count = static_cast<uint32_t>(v);
  }
  return true;
}

// The frame faults have the same names on both buses, so fault and fault1394 share this table. As
// a function-local static it is built once, on first use, even with several threads calling.
const std::map<std::string, sim::FrameFault>& frameKinds() {
  static const std::map<std::string, sim::FrameFault> kFrameKinds = {
      {"overflow", sim::FrameFault::kOverflow},
      {"lost", sim::FrameFault::kLost},
      {"corrupt", sim::FrameFault::kCorrupt},
  };
  return kFrameKinds;
}

// The faults of a scanner on the IEEE 1394 bus: the bus's (a lost packet, the device gone), the
// sensor's frames, a busy firmware.
ControlResult fault1394(const Words& w, std::map<std::string, std::string>& opt, devhost::Host& host,
                        PluggedScanner& s) {
  const std::string& kind = w[2];
  // Endpoints and lengths belong to USB transfers, so giving them here is refused instead of
  // ignored.
  if (opt.count("--endpoint") || opt.count("--length"))
    return failure(kind + " takes --skip and --count only");
  uint32_t skip = 0, count = 1;
  ControlResult error;
  if (!skipAndCount(opt, &skip, &count, &error)) return error;
  if (kind == "busy") {
    s.firmware().SetStaysBusy(true);
    return ControlResult{};
  }
  // Sensor faults go to the scanner object; only the kinds left after this lookup are handed to
  // the host as bus faults.
  auto frame = frameKinds().find(kind);
  if (frame != frameKinds().end()) {
    s.scanner1394->InjectFrameFault(frame->second, skip, count);
    return ControlResult{};
  }
  devhost::ieee1394::Fault f;
  if (kind == "packet")
    f.kind = devhost::ieee1394::Fault::Kind::kLostPacket;
  else if (kind == "vanish")
    f.kind = devhost::ieee1394::Fault::Kind::kVanish;
  else
    return failure("unknown fault " + kind +
                   " for an IEEE 1394 scanner (packet, vanish, busy, overflow, lost, corrupt)");
  f.skip = skip;
  f.count = count;
  return fromStatus(host.InjectIeee1394Fault(s.device, f), "fault");
}

// A stored block put into the scanner's flash: the file's bytes become the block's entry.
ControlResult seed(const Words& w, Scanners& scanners) {
  if (w.size() < 4) return failure("seed SERIAL BLOCK FILE [--region NAME]");
  ControlResult error;
  auto s = scannerOr(scanners, w[1], &error);
  if (!s) return error;
  std::map<std::string, std::string> opt;
  std::string why;
  if (!parseOptions(w, 4, {{"--region", true}}, &opt, &why)) return failure(why);
  std::vector<uint8_t> data;
  // mtp is tested before the tag, being a word with a meaning of its own: its file is passed on as
  // text holding coefficients, while a tagged block's bytes go on as they are.
  if (w[2] == "mtp") {
    if (!ReadRegularFile(w[3], &data, &why)) return failure(why);
    if (!sim::SeedCoefficients(s->context(), std::string(data.begin(), data.end()), &why))
      return failure(why);
    return ControlResult{};
  }
  uint32_t tag = 0;
  if (!sim::ParseBlockTag(w[2], &tag))
    return failure("bad block " + w[2] + " (four characters, a non-zero number or mtp)");
  if (!ReadRegularFile(w[3], &data, &why)) return failure(why);
  const std::string region = opt.count("--region") ? opt["--region"] : "GEOPARAM";
  if (!sim::SeedTaggedBlock(s->context(), region, tag, data, &why)) return failure(why);
  return ControlResult{};
}

// The order of the tests matters. long-answer works on either bus and comes first; a scanner on
// IEEE 1394 is then handed to fault1394, so only USB scanners, where s->scanner is set, reach the
// rest. There the kind is tried as an update fault, as busy, as a frame fault and last as a
// transfer fault.
ControlResult fault(const Words& w, devhost::Host& host, Scanners& scanners) {
  if (w.size() < 3)
    return failure("fault SERIAL KIND [--endpoint A] [--skip N] [--count N] [--length N] [--command NAME]");
  ControlResult error;
  auto s = scannerOr(scanners, w[1], &error);
  if (!s) return error;
  std::map<std::string, std::string> opt;
  std::string why;
  if (!parseOptions(w, 3,
                    {{"--endpoint", true},
                     {"--skip", true},
                     {"--count", true},
                     {"--length", true},
                     {"--command", true}},
                    &opt, &why))
    return failure(why);
  const std::string& kind = w[2];
  if (kind == "long-answer") {
    // The firmware's own fault, on either bus: one command's answers grow to the given length.
    uint64_t length = 0;
    if (!opt.count("--command") || opt["--command"].empty() || !opt.count("--length") ||
        !ParseNumber(opt["--length"], sim::kMaxAnswerLength, &length))
      return failure("long-answer takes --command NAME and --length N (at most 1023)");
    s->firmware().SetLongAnswer(opt["--command"], static_cast<size_t>(length));
    return ControlResult{};
  }
  // parseOptions accepts --command for every kind, so the other kinds have to refuse it here.
  if (opt.count("--command")) return failure(kind + " takes no --command");
  if (s->scanner1394) return fault1394(w, opt, host, *s);
  sim::UpdateFault update;
  // Update faults are kept under the serial and not in the scanner object, which is why w[1] is
  // passed here.
  if (sim::UpdateFaultFromName(kind, &update)) {
    sim::SetUpdateFault(w[1], update);
    return ControlResult{};
  }
  if (kind == "busy") {
    // The firmware's own fault: it stays busy until cleared, or with a count, the next command
    // keeps the status busy for that many reads.
    if (opt.count("--count")) {
      uint64_t polls;
      if (!ParseNumber(opt["--count"], UINT32_MAX, &polls) || polls == 0) return failure("bad count");
      // With --count 5 this gets 5. A count of 0 was refused above, 0 being what clear passes to
      // switch it off.
      s->scanner->SetSlowCommand(static_cast<uint32_t>(polls));
    } else {
      s->scanner->firmware().SetStaysBusy(true);
    }
    return ControlResult{};
  }
  // The sensor's own faults: they hit frames, not transfers.
  auto frame = frameKinds().find(kind);
  if (frame != frameKinds().end()) {
    if (opt.count("--endpoint") || opt.count("--length"))
      return failure(kind + " takes --skip and --count only");
    // Parsed as 64-bit numbers but limited to UINT32_MAX, so the casts below lose nothing. Without
    // options the fault has skip 0 and count 1, the same defaults as on IEEE 1394.
    uint64_t skip = 0, count = 1;
    if (opt.count("--skip") && !ParseNumber(opt["--skip"], UINT32_MAX, &skip))
      return failure("bad skip count");
    if (opt.count("--count") && (!ParseNumber(opt["--count"], UINT32_MAX, &count) || count == 0))
      return failure("bad count");
    s->scanner->InjectFrameFault(frame->second, static_cast<uint32_t>(skip), static_cast<uint32_t>(count));
    return ControlResult{};
  }
  static const std::map<std::string, devhost::usb::Fault::Kind> kKinds = {
      {"stall", devhost::usb::Fault::Kind::kStall},           {"short", devhost::usb::Fault::Kind::kShort},
      {"xact", devhost::usb::Fault::Kind::kTransactionError}, {"vanish", devhost::usb::Fault::Kind::kVanish},
      {"noanswer", devhost::usb::Fault::Kind::kNoAnswer},
  };
  auto k = kKinds.find(kind);
  if (k == kKinds.end())
    return failure("unknown fault " + kind +
                   " (stall, short, xact, vanish, noanswer, busy, overflow, lost, corrupt, " +
                   sim::UpdateFaultNames() + ")");
  // Filled from the options one by one: "stall --skip 2 --count 3" gives kind kStall, endpoint
  // 0x81, skip 2 and count 3. Except for the endpoint, a field without its option keeps the
  // default of devhost::usb::Fault.
  devhost::usb::Fault f;
  f.kind = k->second;
  // Transfer faults hit the image stream unless told otherwise.
  f.endpoint = 0x81;
  uint64_t v;
  // The word any becomes -1, outside the 0 to 0xFF accepted as a number. A number without 0x is
  // decimal: 81 means 0x51, so the image stream has to be written 0x81 or 129.
  if (opt.count("--endpoint")) {
    if (opt["--endpoint"] == "any")
      f.endpoint = -1;
    else if (ParseNumber(opt["--endpoint"], 0xFF, &v))
      f.endpoint = static_cast<int>(v);
    else
      return failure("bad endpoint");
  }
  if (opt.count("--skip")) {
    if (!ParseNumber(opt["--skip"], UINT32_MAX, &v)) return failure("bad skip count");
    f.skip = static_cast<uint32_t>(v);
  }
  if (opt.count("--count")) {
    if (!ParseNumber(opt["--count"], UINT32_MAX, &v) || v == 0) return failure("bad count");
    f.count = static_cast<uint32_t>(v);
  }
  if (opt.count("--length")) {
    if (!ParseNumber(opt["--length"], UINT32_MAX, &v)) return failure("bad length");
    f.short_length = static_cast<uint32_t>(v);
  }
  return fromStatus(host.InjectFault(s->device, f), "fault");
}

ControlResult pnp(const Words& w, devhost::Host& host, Scanners& scanners) {
  if (w.size() != 3)
    return failure("pnp SERIAL query-stop|cancel-stop|stop|start|query-remove|cancel-remove");
  static const std::map<std::string, devhost::PnpAction> kActions = {
      {"query-stop", devhost::PnpAction::kQueryStop},
      {"cancel-stop", devhost::PnpAction::kCancelStop},
      {"stop", devhost::PnpAction::kStop},
      {"start", devhost::PnpAction::kStart},
      {"query-remove", devhost::PnpAction::kQueryRemove},
      {"cancel-remove", devhost::PnpAction::kCancelRemove},
  };
  // The request name is checked before the scanner, so a misspelt one is reported as such even
  // with an unknown serial.
  auto a = kActions.find(w[2]);
  if (a == kActions.end()) return failure("unknown PnP request " + w[2]);
  ControlResult error;
  auto s = scannerOr(scanners, w[1], &error);
  if (!s) return error;
  return fromStatus(host.SendPnp(s->device, a->second), w[2].c_str());
}

ControlResult list(devhost::Host& host, Scanners& scanners) {
  ControlResult r;
  // Fetched once and matched to the scanners by device id. A scanner whose device has no interface
  // at the moment is still listed, just without a path.
  auto interfaces = host.Interfaces();
  for (const auto& s : scanners.List()) {
    char line[64];
    if (s->scanner)
      std::snprintf(line, sizeof(line), " pid=0x%04X", s->scanner->productId());
    else
      std::snprintf(line, sizeof(line), " bus=1394");
    r.text += s->serial + " " + s->model().name + line;
    for (const auto& i : interfaces)
      if (i.device == s->device) r.text += " " + i.path;
    r.text += "\n";
  }
  return r;
}

// A finite decimal number.
bool parseDecimal(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // Rejects trailing characters (1.5x), values out of the range of double, and NaN, the only value
  // unequal to itself. Infinities fail the 1e9 bounds, so callers only have to check their own
  // ranges.
  if (errno != 0 || !end || *end != '\0' || !(v == v) || v > 1e9 || v < -1e9) return false;
  *value = v;
  return true;
}

// The optics and correction knobs of a scanner: each verb changes only what it names.
ControlResult exposure(const Words& w, Scanners& scanners) {
  const std::string& verb = w[0];
  if (w.size() < 2) return failure(std::string("usage:\n") + ControlUsage());
  ControlResult error;
  if (!scannerOr(scanners, w[1], &error)) return error;
  // k is a copy of the scanner's current knobs, stored back only at the end. A refusal in between
  // leaves the stored knobs unchanged, even when an earlier option of the same command was already
  // applied to k.
  sim::ExposureKnobs k = sim::ExposureKnobsOf(w[1]);
  std::map<std::string, std::string> opt;
  std::string why;
  if (verb == "optics") {
    if (!parseOptions(w, 2, {{"--brightness", true}, {"--dirt", true}}, &opt, &why)) return failure(why);
    if (opt.count("--brightness") && (!parseDecimal(opt["--brightness"], &k.brightness) || k.brightness < 0))
      return failure("bad brightness " + opt["--brightness"] + " (a factor, 1 the reference)");
    if (opt.count("--dirt")) {
      if (opt["--dirt"] != "on" && opt["--dirt"] != "off") return failure("--dirt on|off");
      k.dirt = opt["--dirt"] == "on";
    }
  } else if (verb == "correction") {
    if (!parseOptions(w, 2, {{"--mode", true}, {"--polls", true}}, &opt, &why)) return failure(why);
    if (opt.count("--mode")) {
      const std::string& m = opt["--mode"];
      if (m != "1" && m != "2" && m != "4") return failure("bad correction mode " + m + " (1, 2 or 4)");
      k.correctionMode = static_cast<uint32_t>(m[0] - '0');
    }
    if (opt.count("--polls")) {
      uint64_t polls = 0;
      // A number and never exclude each other: never stores a poll count of 0 with the flag set,
      // and a number clears the flag again.
      k.correctionNever = opt["--polls"] == "never";
      if (!k.correctionNever && !ParseNumber(opt["--polls"], 100000, &polls))
        return failure("bad poll count " + opt["--polls"] + " (a number or never)");
      k.correctionPolls = static_cast<uint32_t>(polls);
    }
  } else {
    // The verb left here is misadjust, as RunControl sends no other. Its options start at word 4,
    // so a negative offset such as -0.25 is read as a number and not as an option. Both ends of
    // the range are allowed.
    if (w.size() < 4 || !parseDecimal(w[2], &k.misadjustX) || !parseDecimal(w[3], &k.misadjustY) ||
        k.misadjustX < -0.4 || k.misadjustX > 0.4 || k.misadjustY < -0.4 || k.misadjustY > 0.4)
      return failure("misadjust SERIAL DX DY [--stuck]   (pixels, -0.4 to 0.4)");
    if (!parseOptions(w, 4, {{"--stuck", false}}, &opt, &why)) return failure(why);
    // Written on each misadjust: leaving --stuck out frees an actuator that was stuck before.
    k.actuatorStuck = opt.count("--stuck") != 0;
  }
  sim::SetExposureKnobs(w[1], k);
  return ControlResult{};
}

}  // namespace

bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value) {
  // strtoull would accept a minus sign and wrap the value, giving 18446744073709551615 for -1, so
  // signs are refused first. Twenty characters are enough for the largest 64-bit decimal number.
  if (text.empty() || text.size() > 20 || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v > max) return false;
  *value = v;
  return true;
}

// This text is kept by hand and the dispatch does not read it, so a new verb or option has to be
// added in both places.
const char* ControlUsage() {
  return "orva-devhost ctl plug MODEL SERIAL [--product 0xNNNN] [--remote-wakeup] [--bus usb|1394]\n"
         "orva-devhost ctl unplug SERIAL [--orderly]\n"
         "orva-devhost ctl suspend | resume | wake SERIAL\n"
         "orva-devhost ctl fault SERIAL stall|short|xact|vanish|noanswer|busy [--endpoint A|any] [--skip N]"
         " [--count N] [--length N]\n"
         "orva-devhost ctl fault SERIAL overflow|lost|corrupt [--skip N] [--count N]   (frames)\n"
         "orva-devhost ctl fault SERIAL packet|vanish|busy [--skip N] [--count N]   (IEEE 1394 scanners)\n"
         "orva-devhost ctl fault SERIAL readback|erase-stuck|check|stays-away|pow\n"
         "orva-devhost ctl fault SERIAL long-answer --command NAME --length N   (answers stretched to N"
         " bytes)\n"
         "orva-devhost ctl revision SERIAL TEXT\n"
         "orva-devhost ctl scene SERIAL empty|finger|roll|hand|target   (target: the calibration marks)\n"
         "orva-devhost ctl optics SERIAL [--brightness F] [--dirt on|off]   (F: light on the sensor, 1 as"
         " built)\n"
         "orva-devhost ctl correction SERIAL [--mode 1|2|4] [--polls N|never]   (\"avg\" polls per"
         " correction image)\n"
         "orva-devhost ctl misadjust SERIAL DX DY [--stuck]   (pixels the sub-frames land off per grid"
         " step)\n"
         "orva-devhost ctl seed SERIAL BLOCK FILE [--region NAME]   (default region GEOPARAM)\n"
         "orva-devhost ctl seed SERIAL mtp FILE   (MTF coefficients, decimal, from index 0)\n"
         "orva-devhost ctl clear SERIAL\n"
         "orva-devhost ctl pnp SERIAL query-stop|cancel-stop|stop|start|query-remove|cancel-remove\n"
         "orva-devhost ctl list | models | stop\n";
}

// Verbs with a fixed number of words test it together with the name, so "list x" falls through to
// the unknown command text with the full usage. Verbs with options go to their helpers, which
// report their own usage.
ControlResult RunControl(const Words& w, devhost::Host& host, Scanners& scanners) {
  if (w.empty()) return failure(ControlUsage());
  const std::string& verb = w[0];
  if (verb == "plug") return plug(w, scanners);
  if (verb == "unplug") {
    if (w.size() < 2 || w.size() > 3 || (w.size() == 3 && w[2] != "--orderly"))
      return failure("unplug SERIAL [--orderly]");
    // The argument is surprise, the opposite of --orderly: with two words it is true, with
    // --orderly as the third it is false.
    std::string result = scanners.Unplug(w[1], w.size() != 3);
    return result.empty() ? ControlResult{} : failure(result);
  }
  if (verb == "suspend" && w.size() == 1)
    return fromStatus(host.SetSystemPower(devhost::SystemPower::kSleeping3), "suspend");
  if (verb == "resume" && w.size() == 1)
    return fromStatus(host.SetSystemPower(devhost::SystemPower::kWorking), "resume");
  if (verb == "wake" && w.size() == 2) {
    ControlResult error;
    auto s = scannerOr(scanners, w[1], &error);
    return s ? fromStatus(host.SignalWake(s->device), "wake") : error;
  }
  if (verb == "fault") return fault(w, host, scanners);
  if (verb == "clear" && w.size() == 2) {
    ControlResult error;
    auto s = scannerOr(scanners, w[1], &error);
    if (!s) return error;
    // Undoes what fault sets at each place it is kept: the host, the firmware, the scanner object
    // and the update faults under the serial. The scene, revision and exposure knobs are left
    // alone.
    host.ClearFaults(s->device);
    s->firmware().SetStaysBusy(false);
    s->firmware().SetLongAnswer("", 0);
    if (s->scanner) {
      s->scanner->SetSlowCommand(0);
      s->scanner->InjectFrameFault(sim::FrameFault::kNone, 0, 0);
    } else {
      s->scanner1394->InjectFrameFault(sim::FrameFault::kNone, 0, 0);
    }
    sim::ClearUpdateFaults(w[1]);
    return ControlResult{};
  }
  if (verb == "revision" && w.size() == 3) {
    ControlResult error;
    if (!scannerOr(scanners, w[1], &error)) return error;
    sim::SetRevision(w[1], w[2]);
    return ControlResult{};
  }
  if (verb == "scene" && w.size() == 3) {
    ControlResult error;
    if (!scannerOr(scanners, w[1], &error)) return error;
    sim::scene::Kind kind;
    if (!sim::scene::ParseKind(w[2], &kind))
      return failure("unknown scene " + w[2] + " (empty, finger, roll, hand, target)");
    sim::SetScene(w[1], kind);
    return ControlResult{};
  }
  if (verb == "optics" || verb == "correction" || verb == "misadjust") return exposure(w, scanners);
  if (verb == "seed") return seed(w, scanners);
  if (verb == "pnp") return pnp(w, host, scanners);
  if (verb == "list" && w.size() == 1) return list(host, scanners);
  if (verb == "models" && w.size() == 1) {
    ControlResult r;
    for (const auto& m : sim::Models()) r.text += m.name + " " + m.version + "\n";
    for (const auto& m : sim::Ieee1394Models()) r.text += m.name + " " + m.version + " --bus 1394\n";
    return r;
  }
  if (verb == "stop" && w.size() == 1) {
    ControlResult r;
    // Nothing is shut down here; the flag leaves that to the caller.
    r.stop = true;
    return r;
  }
  return failure(std::string("unknown control command\n") + ControlUsage());
}

}  // namespace devhost_daemon
