#pragma once

namespace rqvel {
// rqvel-modem tx: a message file to the WAV of its complete transmission.
int runTxCommand(int argc, char** argv);
}  // namespace rqvel
