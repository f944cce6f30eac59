#include "Mox/Entity.h"
