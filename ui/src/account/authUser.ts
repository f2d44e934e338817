// The signed-in user as the interface keeps it: JSON under the local-storage key
// "user". Its e-mail also names the Drive backup file.
import { readLocal, removeLocal, writeLocal } from '../shell/localStore';
import type { OAuthUserInfo } from './oauthApi';

export interface AuthUser {
  id?: string;
  email?: string;
  name?: string;
  picture?: string;
}

export const USER_KEY = 'user';

/** The four members in their order; a member Google left out stays out. */
export function authUserFrom(info: OAuthUserInfo | null | undefined): AuthUser {
  const user: AuthUser = {};
  if (info?.id !== undefined) user.id = info.id;
  if (info?.email !== undefined) user.email = info.email;
  if (info?.name !== undefined) user.name = info.name;
  if (info?.picture !== undefined) user.picture = info.picture;
  return user;
}

export function storeUser(user: AuthUser): void {
  writeLocal(USER_KEY, JSON.stringify(user));
}

/** The stored user, or null when there is none or it does not parse. */
export function readStoredUser(): AuthUser | null {
  const text = readLocal(USER_KEY);
  if (!text) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === 'object' ? (parsed as AuthUser) : null;
  } catch {
    return null;
  }
}

export function removeStoredUser(): void {
  removeLocal(USER_KEY);
}
