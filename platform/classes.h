#pragma once
// The platform's class library core, in one include: persistent objects,
// components, the class registry, lists, collections and published properties.
#include "platform/class_registry.h"
#include "platform/collections.h"
#include "platform/component.h"
#include "platform/lists.h"
#include "platform/persistent.h"
#include "platform/rtti.h"
#include "platform/rtti_publish.h"
