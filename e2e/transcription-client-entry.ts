// What the transcription-client end-to-end tests load into the real page.
export { analysisRate, bufferChannels, createTranscriptionClient, decodeForAnalysis } from '../frontend/studio/transcription-client';
export { importMidiBassline } from '../frontend/studio/midi-bassline';
export { setLanguage } from '../frontend/studio/text';
