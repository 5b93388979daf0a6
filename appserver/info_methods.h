#pragma once
// The server's information commands: "GetInfo" with a command word and
// three arguments. Before login only "GETBALANCEINFO" is answered; a
// command the server does not know answers Null.
class TServerMethodTable;

void RegisterInfoMethods(TServerMethodTable& table);

// The version text "SPVERSION" answers.
const char* ServerVersionText();
