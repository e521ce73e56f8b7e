/*
 * Defines the shared frame pointer, which starts out null.
 */
#include "ui/ListFrame.h"

ListFrame* frmMain = nullptr;
