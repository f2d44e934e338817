import type { SSHKey } from '../shell/records';

/** An entry as the page hands it to the data store, which gives it its id and times. */
export type KeyDraft = Omit<SSHKey, 'id' | 'created_at' | 'updated_at'> & { created_at?: string };

export type KeyKind = 'private' | 'public' | 'certificate';

export const KEY_KINDS: readonly KeyKind[] = ['private', 'public', 'certificate'];
