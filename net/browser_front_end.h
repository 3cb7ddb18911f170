// The online service's browser front end.
#pragma once

void FEB_runFrontEnd();
