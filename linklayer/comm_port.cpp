// Opening the port, sending frames and gathering received ones.
#include "comm_port.h"

#include "platform.h"

uint8_t FrameBuffer[FRAME_BUFFER_SIZE];
uint8_t ChunkBuffer[FRAME_BUFFER_SIZE];

namespace {
// Bytes of the last read not yet gathered: ChunkBuffer[ChunkStart, ChunkEnd).
// They follow a frame that ended within the same read and begin the next.
int ChunkStart = 0;
int ChunkEnd = 0;
}  // namespace

void DropUnreadBytes() {
    ChunkStart = 0;
    ChunkEnd = 0;
}

void FormatPortName(int portNumber, char16_t name[PORT_NAME_LENGTH]) {
    char narrow[PORT_NAME_LENGTH];
    PortNumberName(portNumber, narrow);
    int i = 0;
    for (; narrow[i] != '\0'; ++i) {
        name[i] = static_cast<char16_t>(narrow[i]);
    }
    name[i] = u'\0';
}

namespace {
char16_t DeviceCaption[DEVICE_CAPTION_LENGTH];
// A step's text with the system's reason after it, where it gives one.
char16_t MessageText[DEVICE_CAPTION_LENGTH + 128];
// The last port message as it was shown, for the tool's account of its end.
char16_t ShownCaption[DEVICE_CAPTION_LENGTH];
char16_t ShownText[DEVICE_CAPTION_LENGTH + 128];

// Bytes as UTF-16 units; what is not ASCII shows as '?', since the platform's
// texts and paths carry no promise of an encoding.
int AppendNarrow(char16_t* out, int at, int size, const char* text) {
    for (; *text != '\0' && at < size - 1; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        out[at++] = c < 0x80 ? static_cast<char16_t>(c) : u'?';
    }
    out[at] = u'\0';
    return at;
}

int AppendWide(char16_t* out, int at, int size, const char16_t* text) {
    for (; *text != u'\0' && at < size - 1; ++text) {
        out[at++] = *text;
    }
    out[at] = u'\0';
    return at;
}

void ShowPortMessage(const char16_t* caption, const char16_t* text) {
    AppendWide(ShownCaption, 0, DEVICE_CAPTION_LENGTH, caption);
    AppendWide(ShownText, 0, static_cast<int>(sizeof ShownText / sizeof ShownText[0]), text);
    PlatformShowError(caption, text);
}

// "CreateFile Error (/dev/ttyUSB0: Permission denied)", or the text alone.
void ShowPortError(const char16_t* caption, const char16_t* text) {
    const char* reason = PlatformPortFailureReason();
    if (reason == nullptr || reason[0] == '\0') {
        ShowPortMessage(caption, text);
        return;
    }
    const int size = static_cast<int>(sizeof MessageText / sizeof MessageText[0]);
    int at = AppendWide(MessageText, 0, size, text);
    at = AppendWide(MessageText, at, size, u" (");
    at = AppendNarrow(MessageText, at, size, reason);
    AppendWide(MessageText, at, size, u")");
    ShowPortMessage(caption, MessageText);
}

// Reports a failed configuration step: the port is closed before the box.
int FailOpenStep(const char16_t* name, const char16_t* text) {
    PlatformClosePort();
    ShowPortError(name, text);
    return 0;
}

// The steps after the port itself opened.
int ConfigurePort(const char16_t* name) {
    if (!PlatformSizeQueues(PORT_QUEUE_SIZE, PORT_QUEUE_SIZE)) {
        return FailOpenStep(name, u"SetupComm Error");
    }
    if (!PlatformSetLine()) {
        return FailOpenStep(name, u"SetCommState Error");
    }
    if (!PlatformSetTimeouts()) {
        return FailOpenStep(name, u"SetCommTimeouts Error");
    }
    if (!PlatformSetEventMask()) {
        return FailOpenStep(name, u"SetCommMask Error");
    }
    PlatformPurgeInput();  // bytes from before the run mean nothing to it
    DropUnreadBytes();
    return 1;
}
}  // namespace

int OpenCommPort(int portNumber) {
    char16_t name[PORT_NAME_LENGTH];
    FormatPortName(portNumber, name);
    if (portNumber < 1) {
        ShowPortMessage(name, u"CommPort < 1 (未接続)");
        return 0;
    }
    if (!PlatformOpenPort(portNumber)) {
        ShowPortError(name, u"CreateFile Error");
        return 0;
    }
    return ConfigurePort(name);
}

int OpenCommDevice(const char* path) {
    AppendNarrow(DeviceCaption, 0, DEVICE_CAPTION_LENGTH, path);
    if (!PlatformOpenDevice(path)) {
        ShowPortError(DeviceCaption, u"CreateFile Error");
        return 0;
    }
    return ConfigurePort(DeviceCaption);
}

void GetPortMessage(const char16_t** caption, const char16_t** text) {
    *caption = ShownCaption;
    *text = ShownText;
}

bool SendStuffedFrame(const uint8_t* bytes, int count) {
    return PlatformWritePort(bytes, count) == count;
}

int SendFrame(int n) {
    int s = StuffFrame(FrameBuffer, n);
    if (s > 0 && !SendStuffedFrame(FrameBuffer, s)) {
        return LINE_FAILED;
    }
    return s;
}

namespace {

// Gathers the unread bytes of ChunkBuffer one by one. An empty gathering
// starts only at a flag, so bytes before a frame (line noise, a half frame
// from before) are dropped instead of keeping every later frame from ever
// becoming whole. A frame ends at the first flag at raw index 7 or later;
// what follows it stays unread. True when a whole frame is gathered.
bool Gather(int* gathered) {
    while (ChunkStart < ChunkEnd) {
        uint8_t b = ChunkBuffer[ChunkStart++];
        if (*gathered == 0 && b != FLAG_BYTE) {
            continue;
        }
        FrameBuffer[(*gathered)++] = b;
        if (b == FLAG_BYTE && *gathered >= MIN_FRAME_LENGTH) {
            return true;
        }
        if (*gathered == FRAME_BUFFER_SIZE) {
            // No frame is longer than the buffer: what fills it without a
            // closing flag is not a frame. Start again at the next flag.
            *gathered = 0;
        }
    }
    return false;
}
}  // namespace

int ReceiveFrame() {
    return ReceiveFrameOfAtLeast(MIN_FRAME_LENGTH);
}

int ReceiveFrameOfAtLeast(int length) {
    int gathered = 0;
    for (;;) {
        if (Gather(&gathered)) {
            return UnstuffFrame(FrameBuffer, gathered);
        }
        // A frame that decodes to `length` bytes or more still has at least
        // this many raw bytes to come; bytes before its flag only add to them.
        int needed = length - gathered;
        needed = needed < 1 ? 1 : (needed > FRAME_BUFFER_SIZE ? FRAME_BUFFER_SIZE : needed);
        int waiting = PlatformBytesWaiting(needed);
        if (waiting == PORT_GONE) {
            return LINE_FAILED;
        }
        if (waiting <= 0) {
            continue;
        }
        // Never more than ChunkBuffer holds; the rest stays queued in the
        // driver for the next pass.
        int count = waiting < FRAME_BUFFER_SIZE ? waiting : FRAME_BUFFER_SIZE;
        int got = PlatformReadPort(ChunkBuffer, count);
        if (got == PORT_GONE) {
            return LINE_FAILED;
        }
        if (got <= 0) {
            continue;
        }
        ChunkStart = 0;
        ChunkEnd = got > count ? count : got;
    }
}
