// The system layer in one include: profile files, threads and their message
// queues, semaphores, file attributes and temporary files, the clock.
#pragma once
#include "clock.h"
#include "files.h"
#include "profile.h"
#include "semaphore.h"
#include "threads.h"
