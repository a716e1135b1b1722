// Messages between the page and the kick-body worker; channel buffers cross by transfer.

export interface KickBodyJob {
  channels: Float32Array[];
  rate: number;
}

export interface KickBodyRequest {
  id: number;
  job: KickBodyJob;
}

/** The synthesised channels, one per request channel. */
export interface KickBodyDone {
  id: number;
  channels: Float32Array[];
}

/** The processing failed: the id alone. */
export interface KickBodyFailed {
  id: number;
  channels?: undefined;
}

export type KickBodyReply = KickBodyDone | KickBodyFailed;
