#include "server/User.h"

User::User() {}
