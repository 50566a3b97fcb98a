#include "front/fatal.h"
