#pragma once
// The MIDI output devices of a Linux machine: the ALSA sequencer's ports that accept output
// subscriptions and are not private to their client, except the system client's and this
// program's own, in client and then port order. A device's name is its port's name in code page
// 932, cut to at most 32 bytes on a character boundary; a port whose name holds a character code
// page 932 cannot hold is left out (a name changed to fit would name no device). No sequencer
// (no /dev/snd/seq) gives no devices and prints nothing.

#include "ui/seams.h"

#include <optional>
#include <string>
#include <string_view>

namespace lhp::ui {

class AlsaMidiDeviceList : public MidiDeviceList {
public:
    std::vector<std::string> outputDevices() override;
};

// A port name (UTF-8, as ALSA gives it) as the device list shows it, or nothing when code page
// 932 cannot hold it.
std::optional<std::string> midiDeviceName(std::string_view utf8Name);

} // namespace lhp::ui
