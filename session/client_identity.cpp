/*
 * Builds the client's name texts as function-local statics, so the title line can use the title
 * regardless of initialization order.
 */
#include "session/client_identity.h"

#include "platform/version.h"

const std::string& ProductTitle() {
  static const std::string title = "Z3 Ovodudaz";
  return title;
}

const std::string& ClientExeName() {
  static const std::string name = "J3.exe";
  return name;
}

const std::string& ProductTitleLine() {
  static const std::string line = ProductTitle() + " " + ZARVO_VERSION_TEXT;
  return line;
}
