// Windows: the one definition of the GUIDs declared by widl's header of QueryOstrel.idl.
#include <initguid.h>

#include "server/QueryOstrelIds.h"
