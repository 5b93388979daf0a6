#pragma once
// The texts by which the client names itself: to the user, in reports and
// to the application server.
#include <string>

// "Z3 Ovodudaz".
const std::string& ProductTitle();
// The program name sent with "MYEXEPATH": "J3.exe".
const std::string& ClientExeName();
// ProductTitle, a blank and the product version ("Z3 Ovodudaz 1.0.0.1"):
// the heading of import reports.
const std::string& ProductTitleLine();
