# Encodes a 16-bit PCM WAV as MP3 with the system's LAME library (the one GStreamer's encoder
# uses), for test fixtures: neither sox nor any other installed command writes MP3 here.
# Usage: python3 e2e/encode-mp3.py IN.wav OUT.mp3
import ctypes
import sys
import wave

lame = ctypes.CDLL('libmp3lame.so.0')
lame.lame_init.restype = ctypes.c_void_p
for name in ('lame_set_in_samplerate', 'lame_set_num_channels', 'lame_set_brate', 'lame_init_params',
             'lame_encode_buffer_interleaved', 'lame_encode_flush', 'lame_close'):
    getattr(lame, name).argtypes = None

with wave.open(sys.argv[1], 'rb') as source:
    channels, width, rate, frames = (source.getnchannels(), source.getsampwidth(), source.getframerate(),
                                     source.getnframes())
    pcm = source.readframes(frames)
if width != 2 or channels != 2:
    sys.exit('encode-mp3: the input must be 16-bit stereo')

state = ctypes.c_void_p(lame.lame_init())
lame.lame_set_in_samplerate(state, rate)
lame.lame_set_num_channels(state, channels)
lame.lame_set_brate(state, 128)
if lame.lame_init_params(state) < 0:
    sys.exit('encode-mp3: LAME refused the parameters')
size = int(1.25 * frames + 7200)
out = ctypes.create_string_buffer(size)
written = lame.lame_encode_buffer_interleaved(state, ctypes.create_string_buffer(pcm, len(pcm)), frames, out, size)
if written < 0:
    sys.exit('encode-mp3: encoding failed')
data = out.raw[:written]
data += out.raw[:lame.lame_encode_flush(state, out, size)]
lame.lame_close(state)
with open(sys.argv[2], 'wb') as target:
    target.write(data)
