#pragma once
// Registers the trigger definitions and the builders of both dialects as
// the session's trigger services (BuildTriggerScript); part of the
// documents layer's start-up.
void RegisterTriggerLayerServices();
