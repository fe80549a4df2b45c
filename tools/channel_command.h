#pragma once

namespace rqvel {
// rqvel-modem channel: a WAV file through the HF channel simulator into another WAV file.
int runChannelCommand(int argc, char** argv);
}  // namespace rqvel
