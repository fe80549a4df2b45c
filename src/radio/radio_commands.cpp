/*
 * Translates a model code and an action into the ordered steps that carry it out. Two switches
 * hold the data: keyingCommands for PTT and data mode, remoteCommands for taking and releasing
 * remote control, and radioSteps picks one list from their result. Small helpers build the steps,
 * wrapping CI-V payloads in their frame on the way. Nothing here touches a port or keeps state;
 * the caller must run the steps in the order given.
 */
#include "radio_commands.h"

namespace rqvel {
namespace {

using Steps = std::vector<RadioStep>;
using Bytes = std::initializer_list<unsigned char>;

RadioStep send(std::string bytes) { return {RadioStep::Bytes, std::move(bytes), 0}; }
// Building from the iterator range keeps zero bytes. The five-byte commands of code 6 begin with
// four zeros and would come out empty if passed as a C string.
RadioStep send(Bytes bytes) { return send(std::string(bytes.begin(), bytes.end())); }
RadioStep civ(unsigned char address, Bytes payload) { return send(civFrame(address, payload)); }
// Only the file name is stored; RadioControl::RunRadioMacro adds the directory when the step runs.
RadioStep macro(const char* name) { return {RadioStep::Macro, name, 0}; }
RadioStep wait(int ms) { return {RadioStep::WaitMs, "", ms}; }

// Each entry: PTT on, PTT off, data on, data off.
struct KeyingCommands {
  // An empty list means the model has no such command, and running it sends nothing.
  Steps pttOn, pttOff, dataOn, dataOff;
};

// For models that need two settings changed per data-mode switch. Each becomes its own frame and
// its own step, sent in argument order. With code 24, data on gives FE FE 7C E0 1A 06 01 01 FD,
// then FE FE 7C E0 1A 05 00 57 03 FD. The PTT frames differ between these models only in the
// address.
KeyingCommands icomDataPair(unsigned char address, Bytes dataOn1, Bytes dataOn2, Bytes dataOff1, Bytes dataOff2) {
  return {{civ(address, {0x1C, 0x00, 0x01})},
          {civ(address, {0x1C, 0x00, 0x00})},
          {civ(address, dataOn1), civ(address, dataOn2)},
          {civ(address, dataOff1), civ(address, dataOff2)}};
}

// Builds all four lists on each call, and radioSteps keeps one of them. Codes that share a case
// label have identical commands, so a change for one of them needs its own case. The terminators,
// such as a semicolon, CR, CR LF or LF CR, are part of each command and differ between models.
KeyingCommands keyingCommands(int code) {
  switch (code) {
    case 1: return {{send("XP1\r")}, {send("XP0\r")}, {}, {}};
    case 4: return {{send("AL~RW_RXPTT01\r\n")}, {send("AL~RW_RXPTT00\r\n")}, {}, {}};
    case 5:
    case 37: return {{send("TX;")}, {send("RX;")}, {}, {}};
    case 6: return {{send(Bytes{0x00, 0x00, 0x00, 0x00, 0x08})}, {send(Bytes{0x00, 0x00, 0x00, 0x00, 0x88})}, {}, {}};
    case 8: return {{send(Bytes{0x00, 0x00, 0x00, 0x01, 0x0F})}, {send(Bytes{0x00, 0x00, 0x00, 0x00, 0x0F})}, {}, {}};
    case 9:
    case 58: return {{send("TX1;")}, {send("TX0;")}, {}, {}};
    case 13: return {{civ(0x00, {0x1C, 0x00, 0x01})}, {civ(0x00, {0x1C, 0x00, 0x00})}, {}, {}};
    case 14:
      return {{civ(0x00, {0x1C, 0x00, 0x01})}, {civ(0x00, {0x1C, 0x00, 0x00})},
              {civ(0x00, {0x1A, 0x06, 0x01})}, {civ(0x00, {0x1A, 0x06, 0x00})}};
    case 15:
      return {{civ(0x00, {0x1C, 0x00, 0x01})}, {civ(0x00, {0x1C, 0x00, 0x00})},
              {civ(0x00, {0x1A, 0x06, 0x01, 0x01})}, {civ(0x00, {0x1A, 0x06, 0x00, 0x00})}};
    case 16:
      return {{civ(0x68, {0x1C, 0x00, 0x01})}, {civ(0x68, {0x1C, 0x00, 0x00})},
              {civ(0x68, {0x1A, 0x04, 0x01})}, {civ(0x68, {0x1A, 0x04, 0x00})}};
    case 17:
      return {{civ(0x88, {0x1C, 0x00, 0x01})}, {civ(0x88, {0x1C, 0x00, 0x00})},
              {civ(0x88, {0x1A, 0x06, 0x01, 0x01})}, {civ(0x88, {0x1A, 0x06, 0x00, 0x00})}};
    case 18:
      return {{civ(0x76, {0x1C, 0x00, 0x01})}, {civ(0x76, {0x1C, 0x00, 0x00})},
              {civ(0x76, {0x1A, 0x04, 0x01, 0x01})}, {civ(0x76, {0x1A, 0x04, 0x00, 0x00})}};
    case 19:
      return icomDataPair(0x80, {0x1A, 0x06, 0x01, 0x01}, {0x1A, 0x05, 0x00, 0x39, 0x01}, {0x1A, 0x06, 0x00, 0x00},
                          {0x1A, 0x05, 0x00, 0x30, 0x00});
    case 20:
      return icomDataPair(0x7A, {0x1A, 0x06, 0x01, 0x01}, {0x1A, 0x05, 0x00, 0x31, 0x01}, {0x1A, 0x06, 0x00, 0x00},
                          {0x1A, 0x05, 0x00, 0x30, 0x00});
    case 21:
      return icomDataPair(0x7C, {0x1A, 0x06, 0x01, 0x01}, {0x1A, 0x05, 0x00, 0x57, 0x01}, {0x1A, 0x06, 0x00, 0x00},
                          {0x1A, 0x05, 0x00, 0x56, 0x00});
    case 22:
      return icomDataPair(0x80, {0x1A, 0x06, 0x01, 0x01}, {0x1A, 0x05, 0x00, 0x39, 0x03}, {0x1A, 0x06, 0x00, 0x00},
                          {0x1A, 0x05, 0x00, 0x39, 0x00});
    case 23:
      return icomDataPair(0x7A, {0x1A, 0x06, 0x02, 0x01}, {0x1A, 0x05, 0x00, 0x32, 0x03}, {0x1A, 0x06, 0x00, 0x00},
                          {0x1A, 0x05, 0x00, 0x30, 0x00});
    case 24:
      return icomDataPair(0x7C, {0x1A, 0x06, 0x01, 0x01}, {0x1A, 0x05, 0x00, 0x57, 0x03}, {0x1A, 0x06, 0x00, 0x00},
                          {0x1A, 0x05, 0x00, 0x56, 0x00});
    case 25: return {{send("$PICOA,90,00,TRX,TX\r\n")}, {send("$PICOA,90,00,TRX,RX\r\n")}, {}, {}};
    case 26:
    case 28: return {{send("X1\r")}, {send("X0\r")}, {}, {}};
    case 27:
      return {{send(Bytes{0x01, 0x04, 0x0B, 0x49, 0x32, 0x04})}, {send(Bytes{0x01, 0x04, 0x0B, 0x49, 0x30, 0x06})}, {}, {}};
    // Data on puts two commands, MD6 and DT0, into one step, so they leave in a single write.
    case 29: return {{send("TX;")}, {send("RX;")}, {send("MD6;DT0;")}, {send("MD2;")}};
    case 30: return {{send("TX;")}, {send("RX;")}, {}, {}};
    case 31:
    case 32: return {{send("TX1;")}, {send("RX;")}, {}, {}};
    case 33:
      return {{send(Bytes{0x24, 0x01, 0x18, 0x13, 0x50, 0x03})}, {send(Bytes{0x24, 0x01, 0x18, 0x14, 0x51, 0x03})}, {}, {}};
    case 38: return {{send("TX;")}, {send("RX;")}, {send("AT1;")}, {send("AT0;")}};
    case 39: return {{send("TX;")}, {send("RX;")}, {send("MD6;")}, {send("MD2;")}};
    case 40: return {{send("Q1\r")}, {send("Q0\r")}, {}, {}};
    case 41: return {{send("Q1\r")}, {send("Q0\r")}, {send("O11\n\r")}, {send("O00\n\r")}};
    case 42: return {{civ(0xE0, {0x16, 0x00, 0x01})}, {civ(0xE0, {0x16, 0x00, 0x02})}, {}, {}};
    case 43: return {{civ(0x04, {0x16, 0x00, 0x01})}, {civ(0x04, {0x16, 0x00, 0x02})}, {}, {}};
    case 44: return {{civ(0x2C, {0x16, 0x00, 0x01})}, {civ(0x2C, {0x16, 0x00, 0x02})}, {}, {}};
    case 45: return {{send("*T4\r")}, {send("*T0\r")}, {}, {}};
    case 46:
      // The explicit length of 6 is needed for the data-off string: its fifth byte is NUL, and
      // without the length the string would end after "*C1A", losing the NUL and the CR.
      return {{send("*T4\r")}, {send("*T0\r")}, {send(std::string("*C1A\x01\r", 6))}, {send(std::string("*C1A\x00\r", 6))}};
    case 47: return {{send("*TK\r")}, {send("*TU\r")}, {}, {}};
    case 48: return {{send("TX0\r")}, {send("RX\r")}, {}, {}};
    case 49: return {{send("TX1\r")}, {send("RX\r")}, {}, {}};
    case 50: return {{send("TX1\r")}, {send("RX\r")}, {send("MD6\r")}, {send("MD2\r")}};
    case 53: return {{send("X1\n\r")}, {send("X0\n\r")}, {}, {}};
    case 54:
    case 56: return {{send("PT1\r")}, {send("PT0\r")}, {}, {}};
    case 55: return {{send("PT1\r")}, {send("PT0\r")}, {send("MOSUD\r")}, {send("MOSUU\r")}};
    // Data off pauses for half a second before its command. The pause has to be a step of its own,
    // since a bytes step goes out in one write.
    case 57: return {{send("ZZTX1;")}, {send("ZZTX0;")}, {send("ZZSW0;")}, {wait(500), send("ZZSW1;")}};
    case 59: return {{send("TX1;")}, {send("TX0;")}, {send("MD0C;")}, {send("MD02;")}};
    case 60:
      // The data-off list is empty, so RadioDataOff leaves this model in the mode that data on
      // selected. The same holds for codes 61 to 63.
      return {{civ(0x8A, {0x1C, 0x00, 0x01})}, {civ(0x8A, {0x1C, 0x00, 0x00})}, {civ(0x8A, {0x1A, 0x36, 0x00, 0x21})}, {}};
    case 61:
    case 62:
    case 63: {
      // The three codes differ only in this last payload byte: code 62 sends 1A 36 00 21, for
      // instance. Any code added to the labels above without a test here would get 0x23.
      const unsigned char dataMode = code == 61 ? 0x19 : code == 62 ? 0x21 : 0x23;
      return {{civ(0x8A, {0x1A, 0x37, 0x00, 0x02})}, {civ(0x8A, {0x1A, 0x37, 0x00, 0x00})},
              {civ(0x8A, {0x1A, 0x36, 0x00, dataMode})}, {}};
    }
    case 64:
    case 65:
      // These models have no built-in bytes; what is sent depends on the lines of the macro files,
      // which run through the MMI interpreter.
      return {{macro("VEL_RADIO_PTT_ON.MAC")}, {macro("VEL_RADIO_PTT_OFF.MAC")}, {macro("VEL_RADIO_DATA_ON.MAC")},
              {macro("VEL_RADIO_DATA_OFF.MAC")}};
    default: return {};
  }
}

// Enable remote, pre-configuration, de-initialisation.
struct RemoteCommands {
  Steps enable, preconfigure, deinitialize;
};

// Keyed by the same model codes as keyingCommands, but far fewer models appear here; the rest get
// three empty lists, and opening or closing the port sends them nothing.
RemoteCommands remoteCommands(int code) {
  switch (code) {
    case 6: return {{send(Bytes{0x00, 0x00, 0x00, 0x00, 0x00})}, {}, {send(Bytes{0x00, 0x00, 0x00, 0x00, 0x80})}};
    case 25: return {{send("$PICOA,90,00,REMOTE,ON*59\r\n")}, {}, {send("$PICOA,90,00,REMOTE,OFF*17\r\n")}};
    case 26:
    case 28: return {{send("H1\r")}, {}, {send("H0\r")}};
    case 38:
    case 39: return {{send("SE1;")}, {}, {send("SE0;")}};
    // Code 49 has no data on or off commands: it gets MD6 once when remote control is taken and
    // MD2 at de-initialisation. Code 50 sends the same two strings around each transmission
    // instead.
    case 49: return {{send("MD6\r")}, {}, {send("MD2\r")}};
    case 54:
    // Codes 54 and 55 also have a pre-configuration step, which code 56 lacks; none of the three
    // sends anything at de-initialisation.
    case 55: return {{send("PTZ1\r")}, {send("PTT3600\r")}, {}};
    case 56: return {{send("PTZ1\r")}, {}, {}};
    case 64:
    case 65:
      return {{macro("VEL_RADIO_ENABLE_REMOTE.MAC")},
              {macro("VEL_RADIO_PRECONFIGURATION.MAC")},
              {macro("VEL_RADIO_DEINITIALIZE.MAC"), wait(200), macro("VEL_RADIO_DISABLE_REMOTE.MAC")}};
    default: return {};
  }
}

}  // namespace

std::string civFrame(unsigned char address, std::initializer_list<unsigned char> payload) {
  std::string frame{'\xFE', '\xFE', static_cast<char>(address), '\xE0'};
  // Payload bytes are copied without escaping, so none may be 0xFD, which ends a CI-V frame.
  // Address 0x88 with payload 1C 00 01 gives FE FE 88 E0 1C 00 01 FD.
  for (unsigned char b : payload) frame += static_cast<char>(b);
  frame += '\xFD';
  return frame;
}

// Returns a fresh copy, so the caller may hold or change it freely.
std::vector<RadioStep> radioSteps(int modelCode, RadioAction action) {
  switch (action) {
    case RadioAction::PttOn: return keyingCommands(modelCode).pttOn;
    case RadioAction::PttOff: return keyingCommands(modelCode).pttOff;
    case RadioAction::DataOn: return keyingCommands(modelCode).dataOn;
    case RadioAction::DataOff: return keyingCommands(modelCode).dataOff;
    case RadioAction::EnableRemote: return remoteCommands(modelCode).enable;
    case RadioAction::Preconfigure: return remoteCommands(modelCode).preconfigure;
    case RadioAction::Deinitialize: return remoteCommands(modelCode).deinitialize;
  }
  // Reached only with a value outside the enumerators; it gives no steps, like an unknown model.
  return {};
}

}  // namespace rqvel
