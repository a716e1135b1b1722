// The shared song fixtures, as the unit tests and tools find them.
export { fixtureSong, fixturesFolder } from '../../frontend/testing/fixtures-folder';
