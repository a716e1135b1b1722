// Messages between the page and the kick-body worker; channel buffers cross by transfer.

export interface KickBodyJob {
  channels: Float32Array[];
  rate: number;
}

export interface KickBodyRequest {
  id: number;
  job: KickBodyJob;
}

/** The synthesised channels, one per request channel; without `channels` the processing failed. */
export interface KickBodyReply {
  id: number;
  channels?: Float32Array[];
}
