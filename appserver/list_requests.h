#pragma once
// What the list providers add to the data requests: the journal's text of
// each request ("datarequest" rows, named by the provider), and the switch
// RECCOUNT_NULL (SS_SWITCHES value "1") under which "RECCOUNT" answers Null,
// as a server that cannot count a list does.
#include <string>

#include "platform/variant.h"

class TServerSession;

// A text request as it stands; an array request as its words joined by
// spaces (its values' texts).
std::string DataRequestText(const Variant& Data);
bool RecordCountIsNull(TServerSession& Session);
