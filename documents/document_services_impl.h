#pragma once
// Registers the document layer's services to the session (script host,
// script error reader); part of the documents layer's start-up.
void RegisterDocumentLayerServices();
