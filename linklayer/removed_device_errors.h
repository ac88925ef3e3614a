// Which failures of the Win32 communications calls mean that the serial
// device itself has gone (a USB adapter pulled out, a driver that removed the
// port). Kept apart from the backend so that the choice can be checked on any
// system; the codes are Win32 error codes as GetLastError gives them.
#pragma once

// True for the error codes of a device that is gone; false for any other
// failure, which may pass and is simply retried.
bool IsRemovedDeviceError(unsigned long errorCode);
