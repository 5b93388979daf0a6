// ridovar: the command-line shell of the Zarvo application server client.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "platform/console.h"
#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/text.h"
#include "shell/command_processor.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Output into a file or a pipe (a long listing of the SQL mode) goes out in
  // large writes; every question flushes it, so nothing waits behind one.
  // The buffer is given: without one the C library keeps its own of the
  // file's block size (4 KiB) whatever size is asked for.
  static char outBuffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  SetProgramArguments(argc, argv);
  BlankBatchPassword(argc, argv);  // the program keeps its own copy
  try {
    ChooseConsoleCodeset();
    StartShell();
    int code;
    {
      TJ3CommandProcessor processor;
      code = processor.Run();
    }
    EndShell();
    return code;
  } catch (const std::exception& E) {
    // What leaves the shell ends it: the message is shown, the code is not 0.
    Console().Flush();
    std::fprintf(stderr, "%s\n", AnsiToConsole(E.what()).c_str());
    return 1;
  }
}
