#include "roles.h"

void StartWorker() {}
