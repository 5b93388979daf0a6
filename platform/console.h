#pragma once
// The console the shell owns: lines out and in, a password without echo and
// the window title. Text is Windows-1251 inside and the terminal's character
// set (ConsoleCodeset() of platform/text.h) outside; the conversion happens
// here and nowhere else.
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

class TConsole {
 public:
  // in and out must outlive the console. inFd/outFd are the descriptors
  // behind the streams, or -1: only a descriptor that is a terminal gets
  // echo control and title sequences.
  TConsole(std::istream& in, std::ostream& out, int inFd = -1, int outFd = -1);
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});
  void Flush();

  // Reads one line without its line end (LF or CR LF). False at the end of
  // input; a last line without a line end still comes as a line. At a
  // terminal the end of input (Ctrl+D) ends only that read; from a file or
  // pipe it is final. Input that
  // Windows-1251 cannot hold, or a line longer than MaxLineLength, is
  // consumed and refused with EConvertError.
  bool ReadLn(std::string& line);
  // As ReadLn, with echo off while the input is a terminal; the terminal
  // is restored on every path, an interrupting signal included.
  bool ReadPassword(std::string& line);
  // The same, writing prompt only once echo is off, so that an answer typed
  // as soon as the prompt shows is never echoed.
  bool ReadPassword(std::string& line, std::string_view prompt);

  // Sets the terminal window's title; does nothing when the output is not a
  // terminal.
  void SetTitle(std::string_view title);

  bool InputIsTerminal() const;
  bool OutputIsTerminal() const;

  static constexpr size_t MaxLineLength = 1 << 20;

 private:
  bool ReadRawLine(std::string& raw, bool& tooLong);
  bool ConvertLine(const std::string& raw, bool tooLong, std::string& line);

  std::istream& FIn;
  std::ostream& FOut;
  int FInFd;
  int FOutFd;
};

// The process-wide console on stdin/stdout, unless replaced.
TConsole& Console();
// Replaces the process-wide console (tests pass their own; nullptr brings
// back the one on stdin/stdout). Returns the one in use before. The console
// must stay alive while it is installed.
TConsole* SetConsole(TConsole* console);
