/*
 * Lists the ALSA sequencer ports that a program could send MIDI to, and turns each port's name
 * into the code page 932 form that the device list holds. outputDevices first checks that the
 * sequencer device node exists. It then mutes ALSA's error printing for the rest of the call
 * through a QuietAlsa guard, opens the sequencer for output, and walks each client and each of
 * that client's ports. Ports with both write and subscribe-write capability are kept, and each
 * kept name passes through midiDeviceName, which may drop it.
 */
#include "ui/midi_devices.h"

#include "text/codec.h"
#include "ui/text_bridge.h"

#include <alsa/asoundlib.h>

#include <unistd.h>

namespace lhp::ui {

namespace {

// The byte limit for a device name. It is counted after encoding, so a name of two-byte characters
// keeps at most 16 of them.
constexpr std::size_t nameBytes = 32;
constexpr const char* sequencerDevice = "/dev/snd/seq";

void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its own errors on stderr unless told otherwise; a machine without a usable
// sequencer is no error here.
class QuietAlsa {
public:
    // Saves the handler in force so the destructor can put it back. The guard must be alive during
    // every ALSA call, so it is declared before snd_seq_open.
    QuietAlsa() : m_previous(snd_lib_error) { snd_lib_error_set_handler(silentAlsaError); }
    ~QuietAlsa() { snd_lib_error_set_handler(m_previous); }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    snd_lib_error_handler_t m_previous;
};

} // namespace

std::optional<std::string> midiDeviceName(std::string_view utf8Name) {
    // Only the bytes before a NUL count as the name, so "abc\0x" encodes as "abc".
    if (const auto nul = utf8Name.find('\0'); nul != std::string_view::npos) {
        utf8Name = utf8Name.substr(0, nul);
    }
    auto encoded = text::encodeUtf8(utf8Name);
    if (!encoded) {
        return std::nullopt;
    }
    std::string& name = *encoded;
    // Cutting after encoding measures the limit in code page 932 bytes, not in the UTF-8 bytes of
    // the input.
    name.resize(text::characterBoundary(name, nameBytes));
    return std::move(name);
}

std::vector<std::string> AlsaMidiDeviceList::outputDevices() {
    std::vector<std::string> devices;
    // A machine without the node gives an empty list before ALSA is touched at all.
    if (access(sequencerDevice, F_OK) != 0) {
        return devices;
    }
    QuietAlsa quiet;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        return devices;
    }
    // This program's own client id, skipped below so that the list does not offer the program's
    // own ports back to it.
    const int self = snd_seq_client_id(seq);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_malloc(&client);
    snd_seq_port_info_malloc(&port);
    constexpr unsigned int wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

    // With -1, the first snd_seq_query_next_client gives the lowest client. Each later query moves
    // on from the id left in `client`.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self) {
            continue;
        }
        snd_seq_port_info_set_client(port, id);
        // The same -1 start for the ports of client `id`, so each client's ports are walked from
        // its first.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned int caps = snd_seq_port_info_get_capability(port);
            // NO_EXPORT marks a port its client keeps for itself.
            if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
                continue;
            }
            if (auto name = midiDeviceName(snd_seq_port_info_get_name(port))) {
                devices.push_back(std::move(*name));
            }
        }
    }
    // Freed after both loops. The early returns above come before these objects are allocated.
    snd_seq_port_info_free(port);
    snd_seq_client_info_free(client);
    snd_seq_close(seq);
    return devices;
}

} // namespace lhp::ui
