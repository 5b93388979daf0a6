#pragma once
// SaveData("SAVETOTEMPWITHTAG", table, packet, [re-create, tag]): the
// packet's rows in a temporary table of the session, with a column TAG
// holding the tag unless the packet has one. The first packet of a
// transfer re-creates the table, the later ones add to it. The journal
// gets a "temp" row per call: the table, the re-create flag, the number of
// rows and the packet's "Aliases" lines (XmlName=DbName, joined by "|").
#include <string>

#include "platform/variant.h"

class TDataConnection;
struct TServerCall;

// The number of rows stored. A blank table name, a packet that cannot be
// read or a failing statement raise; nothing is then stored.
Variant SaveToTempWithTag(TServerCall& call, TDataConnection& db, const std::string& name, const Variant& packet,
                          const Variant& args);
