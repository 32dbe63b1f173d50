#include "apiclient/client.h"
