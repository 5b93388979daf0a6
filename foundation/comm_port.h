#pragma once
// TCommPort: receives text from a serial port (a barcode scanner or a
// similar device) into a string list, polled every 10 ms by a main-thread
// timer, so the list is only ever touched inside ProcessMessages.
//
// "COMn" names /dev/ttyS(n-1); any other Port is opened as the device path
// it names. The line settings keep the program's codes: StopBits 0 or 1 is
// one stop bit and 2 two; Parity 0 none, 1 odd, 2 even, 3 mark, 4 space.
#include <string>

#include "platform/component.h"
#include "platform/string_list.h"
#include "platform/threads.h"

class TCommPort : public TComponent {
  ZARVO_CLASS(TCommPort, TComponent)
  explicit TCommPort(TComponent* AOwner);
  ~TCommPort() override;

  std::string Port = "COM1";
  Integer BaudRate = 9600;
  Byte StopBits = 1;
  Byte Parity = 0;
  Byte ByteSize = 8;

  // Opens the port unless it is open, and from then on appends what arrives
  // to Strings, which must stay live until Stop, Close or destruction: a
  // byte joins the last line, CR, LF or CR LF starts a new one, character 26
  // is dropped.
  void StartWait(TStrings* Strings);
  // Stops the polling; the port stays open.
  void Stop();
  // Each failure raises the port's message with Port in it, beginning "Не
  // могу инициализировать порт %s" when the device cannot be opened.
  void Open();
  void Close();
  bool Active() const { return FHandle >= 0; }
  // Clears Count bytes of Buffer and reads what is there, up to Count bytes,
  // without waiting; -1 when the read fails.
  Integer ReadBuffer(void* Buffer, Integer Count);

 private:
  void ReadAvailable();
  void AddByte(char c);

  int FHandle = -1;
  TTimer* FTimer;  // owned
  TStrings* FStrings = nullptr;
  int FPendingBreaks = 0;  // line breaks read, whose new line has no byte yet
  bool FAfterCR = false;
};
