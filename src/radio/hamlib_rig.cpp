#include "hamlib_rig.h"

#include <hamlib/rig.h>

namespace rqvel {
namespace {

// rigerror2: the message alone (rigerror adds the library's recent tracing).
std::string hamlibError(const char* what, int code) {
  std::string text = std::string(what) + ": " + rigerror2(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

vfo_t vfoOf(char vfo) { return vfo == 'A' ? RIG_VFO_A : vfo == 'B' ? RIG_VFO_B : RIG_VFO_CURR; }

bool setConf(RIG* rig, const std::string& name, const std::string& value, std::string& error) {
  // Hamlib sets values by token, not by name; an unknown name comes back as RIG_CONF_END.
  const token_t token = rig_token_lookup(rig, name.c_str());
  if (token == RIG_CONF_END) {
    error = "Hamlib has no setting \"" + name + "\" for this radio (rigctl -m MODEL -L lists them)";
    return false;
  }
  const int result = rig_set_conf(rig, token, value.c_str());
  if (result != RIG_OK) {
    error = hamlibError(("Hamlib setting " + name + "=" + value).c_str(), result);
    return false;
  }
  return true;
}

// Hamlib's answers when the radio has no PTT it can work (ptt_type NONE, a model without one).
bool refusesPtt(int code) { return code == RIG_EINVAL || code == RIG_ENAVAIL || code == RIG_ENIMPL; }

// Hamlib writes its tracing to standard error unless told otherwise; its results say what matters.
void quietHamlib() {
  // The debug level is global to the library, so it is set once however many radios are opened.
  static std::once_flag once;
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

}  // namespace

std::unique_ptr<HamlibRig> HamlibRig::open(const HamlibSettings& settings, std::string& error) {
  quietHamlib();
  const bool daemon = !settings.rigctld.empty();
  const rig_model_t model = daemon ? RIG_MODEL_NETRIGCTL : settings.model;
  RIG* rig = rig_init(model);
  if (!rig) {
    error = "Hamlib knows no radio model " + std::to_string(model) + " (rigctl --list shows them)";
    return nullptr;
  }
  std::string description = daemon ? "rigctld " + settings.rigctld
                                   : std::string("Hamlib ") + rig->caps->model_name + " (model " +
                                         std::to_string(model) + ")";
  const std::string path = daemon ? settings.rigctld : settings.device;
  bool ok = path.empty() || setConf(rig, "rig_pathname", path, error);
  if (ok && settings.baud != 0 && !daemon) ok = setConf(rig, "serial_speed", std::to_string(settings.baud), error);
  for (const auto& [name, value] : settings.conf)
    if (ok) ok = setConf(rig, name, value, error);
  if (ok) {
    const int result = rig_open(rig);
    if (result != RIG_OK) {
      error = hamlibError(("cannot open " + description + (path.empty() ? "" : " on " + path)).c_str(), result);
      ok = false;
    }
  }
  if (!ok) {
    rig_cleanup(rig);
    return nullptr;
  }
  if (!daemon && !path.empty()) description += " on " + path;
  std::unique_ptr<HamlibRig> opened(new HamlibRig(rig, std::move(description), daemon));
  // A station killed while keyed, and restarted, must not leave the radio transmitting.
  if (!settings.shared && !opened->setPtt(false, error)) {
    // A PTT Hamlib refuses to work (rather than one it cannot reach) was never keyed through it.
    if (opened->linkLost() || !refusesPtt(opened->lastResult_)) return nullptr;
    opened->pttUnavailable_ = error + (daemon ? "; rigctld's -P names how the radio is keyed"
                                              : "; hamlib.ptt_type names how the radio is keyed");
    error.clear();
  }
  return opened;
}

HamlibRig::HamlibRig(s_rig* rig, std::string description, bool daemon)
    : rig_(rig), description_(std::move(description)), daemon_(daemon) {}

// Records whether a failure means the link itself is gone.
bool HamlibRig::failed(int result, const char* what, std::string& error) {
  const int code = result < 0 ? -result : result;
  lastResult_ = code;
  linkLost_ = code == RIG_ETIMEOUT || code == RIG_EIO || code == RIG_EPROTO;
  error = hamlibError(what, result);
  return false;
}

HamlibRig::~HamlibRig() {
  std::lock_guard lock(mutex_);
  rig_close(rig_);
  rig_cleanup(rig_);
}

bool HamlibRig::setPtt(bool on, std::string& error) {
  std::lock_guard lock(mutex_);
  const int result = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
  if (result == RIG_OK) return true;
  return failed(result, on ? "PTT on" : "PTT off", error);
}

bool HamlibRig::readPtt(bool& on, std::string& error) {
  std::lock_guard lock(mutex_);
  ptt_t ptt = RIG_PTT_OFF;
  const int result = rig_get_ptt(rig_, RIG_VFO_CURR, &ptt);
  if (result != RIG_OK) return failed(result, "PTT state", error);
  on = ptt != RIG_PTT_OFF;
  return true;
}

bool HamlibRig::apply(const RigRequest& request, std::string& error) {
  std::lock_guard lock(mutex_);
  int result;
  if (request.kind == RigRequest::Frequency) {
    result = rig_set_freq(rig_, vfoOf(request.vfo), request.hz);
  } else {
    const rmode_t mode = rig_parse_mode(request.mode.c_str());
    // An unknown mode name is not sent. The negated code has the sign of Hamlib's own results, so
    // the message below is made the same way; RIG_PASSBAND_NOCHANGE leaves the filter width as it
    // is.
    result = mode == RIG_MODE_NONE ? -RIG_EINVAL
                                   : rig_set_mode(rig_, vfoOf(request.vfo), mode, RIG_PASSBAND_NOCHANGE);
  }
  if (result == RIG_OK) return true;
  error = hamlibError(request.kind == RigRequest::Frequency ? "frequency" : "mode", result);
  return false;
}

bool HamlibRig::readFrequency(double& hz, std::string& error) {
  std::lock_guard lock(mutex_);
  freq_t freq = 0;
  const int result = rig_get_freq(rig_, RIG_VFO_CURR, &freq);
  if (result != RIG_OK) {
    error = hamlibError("frequency", result);
    return false;
  }
  hz = freq;
  return true;
}

bool HamlibRig::readMode(std::string& mode, std::string& error) {
  std::lock_guard lock(mutex_);
  rmode_t got = RIG_MODE_NONE;
  pbwidth_t width = 0;
  const int result = rig_get_mode(rig_, RIG_VFO_CURR, &got, &width);
  if (result != RIG_OK) {
    error = hamlibError("mode", result);
    return false;
  }
  mode = rig_strrmode(got);
  return true;
}

PttRelease HamlibRig::crashRelease() const {
  // Takes no lock, unlike the calls above, and so does not wait for one in progress.
  const rig_state& state = rig_->state;
  // The daemon's own command set, on the connection Hamlib already holds.
  if (daemon_) return {state.rigport.fd, "T 0\n", false};
  const ptt_type_t type = state.pttport.type.ptt;
  // These two PTT types are lines of a serial port, reachable through its descriptor; other types
  // get an empty release.
  if (type == RIG_PTT_SERIAL_DTR || type == RIG_PTT_SERIAL_RTS) return {state.pttport.fd, "", true};
  return {};
}

}  // namespace rqvel
