// What the scan of a file reports its progress to (the component, which raises ProcessVideoFile).
#pragma once

#include "platform/com_types.h"

class ParseProgressSink {
  public:
    // `cancel` points at the caller's cancel word: preset by the caller, possibly changed by the host.
    virtual HRESULT FireProcessVideoFile(LONG id, LONG percent, SHORT* cancel) = 0;

  protected:
    ~ParseProgressSink() = default;
};
